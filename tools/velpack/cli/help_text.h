// The text of --help, made from the tables of commands and options (and so
// also the manual page, which make_man.sh makes from it).
#pragma once
#include <string>

namespace velpack {

const std::string& HelpText();

} // namespace velpack
