/* The program a runtime library is linked into whole, with only the libraries it names below it:
 * the link fails when the library uses a symbol of a library above it. It is never run. */
int main(void) { return 0; }
