/* A module with an entry bound by number and one bound by name. */
int QvOrdinal3(int x) { return x + 3; }
const char* QvModuleName(void) { return "qvtest"; }
