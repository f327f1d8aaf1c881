/* A shared object that is no export library: it has neither entry. */
int sample_nothing(void) { return 0; }
