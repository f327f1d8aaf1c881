#pragma once
// Work files written beside the file they are to become (exports, PDF files): made under a name
// no one else can take, held locked while they are written, and swept away when a run that was
// ended before it could rename or remove its own left them behind.
#include <string>

namespace qvoutput {

// Makes the work file `directory`/`prefix`XXXXXX (mkstemp) and locks it for as long as it is
// open; first removes the stale work files of the same prefix there. The open descriptor, or -1
// with `path` empty.
int CreateWorkFile(const std::string& directory, const std::string& prefix, std::string& path);

// Removes the work files `directory`/`prefix` followed by six characters that are stale: plain
// files of this user, last written before this run began, that no running program holds locked;
// and the second names of replaced files (the same followed by ".old") left since before this run
// began.
void RemoveStaleWorkFiles(const std::string& directory, const std::string& prefix);

// Gives the finished work file the mode and owner of the file `target` it is about to replace (as
// far as this user may give them); a new file gets what any new file of the user gets.
void TakeModeOf(const std::string& work, const std::string& target);

}  // namespace qvoutput
