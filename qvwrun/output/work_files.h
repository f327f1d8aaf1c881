#pragma once
// Work files written beside the file they are to become (exports, PDF files): made under a name
// no one else can take, held locked while they are written, and swept away when a run that was
// ended before it could rename or remove its own left them behind.
#include <string>

namespace qvoutput {

// Every work file of every kind of output is named ".qvwrun-work-" and six characters, so that a
// run into a folder knows the leftovers of any killed run there, whatever it was writing.
inline constexpr const char* kWorkFilePrefix = ".qvwrun-work-";

// Makes the work file `directory`/.qvwrun-work-XXXXXX (mkstemp) and locks it for as long as it
// is open; first removes the stale work files there. The open descriptor, or -1 with `path` empty.
int CreateWorkFile(const std::string& directory, std::string& path);

// Removes the work files in `directory` that are stale: plain files of this user, last written
// before this run began, that no running program holds locked; and the second names of replaced
// files (a work file's name followed by ".old") left since before this run began.
void RemoveStaleWorkFiles(const std::string& directory);

// Gives the finished work file the mode and owner of the file `target` it is about to replace (as
// far as this user may give them); a new file gets what any new file of the user gets.
void TakeModeOf(const std::string& work, const std::string& target);

}  // namespace qvoutput
