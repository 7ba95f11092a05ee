// A library with nothing in it: its name is what a library linked with it needs.
