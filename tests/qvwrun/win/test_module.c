/* A module with an entry bound by name. */
const char* QvModuleName(void) { return "qvtest"; }
