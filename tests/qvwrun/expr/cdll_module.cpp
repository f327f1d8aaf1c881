// A small outside library for the CDLL tests.
#include <cctype>
#include <cstring>

extern "C" {

int Shout(char* buffer) {
  for (char* p = buffer; *p; ++p) *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
  return 1;
}

int Refuse(char*) { return 0; }

int Echo(char*) { return 1; }

int Flood(char* buffer) {
  std::memset(buffer, 'x', 8000);
  buffer[8000] = '\0';
  return 1;
}
}
