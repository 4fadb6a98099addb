/*
 * Builds the --help text from the command and option tables, between fixed paragraphs of prose.
 * Each command's usage lines and each option that has help text become two-column rows through
 * AddRow, with commands' texts at one column and options' at another. HelpText makes the text on
 * its first call and keeps it in a function-local static, so every later call returns the same
 * string.
 */
#include "tools/velpack/cli/help_text.h"

#include "tools/velpack/cli/command.h"
#include "tools/velpack/cli/option_table.h"

namespace velpack {
namespace {

// Commands' texts start at this column, options' at the other.
constexpr size_t kCommandColumn = 35;
constexpr size_t kOptionColumn = 24;

// One row: the label indented by two, its text's lines from column on, the
// first beside the label when at least two blanks fit between them.
void AddRow(const std::string& label, const std::string& text, size_t column, std::string* help) {
    std::string row = "  " + label;
    // For example "  " plus "    --launcher=STUB" is 21 characters, and 23 fits in 24, so the text
    // starts beside the label. "  " plus "    --version-info=KEY=VALUE" is 30 characters, so its
    // text starts on the next line at column 24.
    if (row.size() + 2 > column) {
        row += "\n" + std::string(column, ' ');
    } else {
        row.resize(column, ' ');
    }
    size_t start = 0;
    // Each newline in the text ends a line, and the next line is indented by column blanks to line
    // up under the first.
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        row += text.substr(start, end + 1 - start) + std::string(column, ' ');
    }
    *help += row + text.substr(start) + "\n";
}

// "-o, --output=OUT", "    --store", "-1 ... -9".
std::string OptionLabel(const Option& option) {
    // '#' marks the level option, whose flags are the digits rather than one letter.
    if (option.shortName == '#') {
        return "-1 ... -9";
    }
    std::string label = option.shortName != 0 ? std::string("-") + option.shortName + ", " : "    ";
    label += std::string("--") + option.longName;
    if (option.value != nullptr) {
        label += std::string("=") + option.value;
    }
    return label;
}

std::string MakeHelp() {
    std::string help = "Usage: velpack COMMAND [OPTION]... ARGUMENT...\n"
                       "Makes and inspects the payloads of setup programs.\n"
                       "\n"
                       "Commands:\n";
    for (const Command& command : Commands()) {
        for (const auto& [usage, text] : command.help) {
            AddRow(usage, text, kCommandColumn, &help);
        }
    }
    help += "\n"
            "FILE is a bare payload or a program carrying one. For a program, list and\n"
            "verify end with a line saying whether it carries an Authenticode signature\n"
            "and whether that signature's digest matches the program (exit 1 when it\n"
            "does not); the signer is named, but not checked for trust.\n"
            "\n"
            "pack takes a symbolic link as the file it leads to when that lies in a\n"
            "folder packed (a PATH folder, or the folder holding the link); a link\n"
            "leading elsewhere is refused unless --follow-links is given, and one\n"
            "leading nowhere is refused.\n"
            "\n"
            "Options of pack and wrap:\n";
    for (const Option& option : Options()) {
        // Options with no help text, such as json and raw, are left out of the help.
        if (option.help != nullptr) {
            AddRow(OptionLabel(option), option.help, kOptionColumn, &help);
        }
    }
    help += "\n"
            "Exit status: 0 success, 1 damaged or refused input, 2 usage error.\n";
    return help;
}

} // namespace

const std::string& HelpText() {
    static const std::string help = MakeHelp();
    return help;
}

} // namespace velpack
