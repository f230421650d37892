#pragma once

namespace quorvel {

// Windows only. Quorvel is built as a GUI program, so no console opens; when
// started with its standard output redirected (`quorvel.exe > out.txt`, or a
// pipe), this ties the C runtime's stdout to that file or pipe so that what
// the program prints reaches it. Call first thing in main().
void follow_redirected_stdout();

}  // namespace quorvel
