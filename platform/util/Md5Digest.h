// Stands in for the platform library's message digest helper: the MD5
// digest of a text, as lower-case hexadecimal, over OpenSSL. Stored digests
// are compared byte by byte, so every writer must use this one form.
#pragma once

// Writes the 32 hexadecimal digits of the MD5 digest of the zero-terminated
// text, and a terminating zero, into out (size bytes). A null text digests
// as the empty text. With size below 33 the digits are cut to size - 1
// (nothing is written for size 0). Returns the number of digits written.
int build_MD5_msg(const char* text, char* out, int size);
