// The command line's settings: words of the form key=value after the program
// name, applied to the [options] and [pc] keys of the settings record.
#pragma once

// Applies the words of text (the command line without the program name). A
// word ends at a blank outside double quotes, at "=" or ","; each key takes the
// next word as its value; keys of neither section, and a lone last word, are
// ignored.
void CMDLINE_apply(const char* text);

// The text after the program name of a whole command line: a leading double
// quote runs to the next one, otherwise the name ends at the first blank; the
// character that ends it is skipped too.
const char* CMDLINE_skipProgramName(const char* commandLine);
