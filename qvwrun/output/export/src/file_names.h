#pragma once
// The parts of file names the exports take apart ("/" and stored "\" both part directories),
// names compared without regard to case, and the trial of whether a file can be made.
#include <string>

namespace qvexport {

// The directory of a path with its separator at the end ("" for a bare name).
std::string DirectoryOf(const std::string& path);
// The name after the directory; without its extension; the extension without its dot.
std::string NameOf(const std::string& path);
std::string StemOf(const std::string& path);
std::string ExtensionOf(const std::string& path);

std::string Upper(std::string s);
std::string Lower(std::string s);

// Whether a file of that name that is not there can be made (made for the trial and removed).
bool FileCanBeMade(const std::string& name);
// Whether `name` names a file that is there (no directory) or can be made; its full path.
bool ResolvesTo(const std::string& name, std::string& full);

}  // namespace qvexport
