// The launcher's terminate handler. The C++ runtime's default one prints the
// type of an uncaught exception on the standard error (which a GUI program
// does not have) and brings the whole name demangler into the program;
// linked in its place, this one only ends the process as it would.
#include <cstdlib>

namespace __gnu_cxx {
void __verbose_terminate_handler() {
    std::abort();
}
} // namespace __gnu_cxx
