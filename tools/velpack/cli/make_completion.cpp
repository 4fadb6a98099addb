// make_completion OUT: writes velpack's bash completion from its option and
// command tables, so that it completes exactly what the parser reads.
#include "tools/velpack/cli/command.h"
#include "tools/velpack/cli/option_table.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

namespace {

using velpack::Option;

// What an option's value is, by the name the help gives it: "levels" (the
// level flags' digits), "folders", "files", or nothing to offer.
std::string ValueKind(const Option& option) {
    // MakeScript calls this only for options whose value name is set, since that name is turned
    // into a std::string. The level is tested first because its value name "N" would otherwise
    // mean nothing to offer.
    const std::string value = option.value;
    if (option.shortName == '#') {
        return "levels";
    }
    if (value == "DIR") {
        return "folders";
    }
    // The "FILE" prefix also covers "FILE.ico". Names such as "N", "GLOB", "KEY=VALUE" and
    // "A.B.C.D" get "none".
    if (value == "OUT" || value == "STUB" || value == "LIST" || value.compare(0, 4, "FILE") == 0) {
        return "files";
    }
    return "none";
}

// "-o|--output", the words that name an option taking a value.
std::string Spellings(const Option& option) {
    std::string words = std::string("--") + option.longName;
    // The level has no letter spelling, so its case arm is "--level" alone. Its digit flags are
    // offered through the "levels" kind instead.
    if (option.shortName != 0 && option.shortName != '#') {
        words = std::string("-") + option.shortName + "|" + words;
    }
    return words;
}

std::string MakeScript() {
    // The first word offered is a command name, or an option that belongs to no command (version)
    // or is help.
    std::string firsts;
    for (const velpack::Command& command : velpack::Commands()) {
        firsts += std::string(command.name) + " ";
    }
    for (const Option& option : velpack::Options()) {
        if (option.commands == 0 || option.longName == std::string("help")) {
            firsts += std::string("--") + option.longName + " ";
        }
    }
    // The trailing blank is dropped. This relies on the command table giving at least one word.
    firsts.pop_back();
    std::string commandCases;
    for (const velpack::Command& command : velpack::Commands()) {
        std::string words;
        for (const Option& option : velpack::Options()) {
            // Only options whose command bits include this command's bit are offered after its
            // name.
            if ((option.commands & command.bit) == 0) {
                continue;
            }
            words += std::string(words.empty() ? "" : " ") + "--" + option.longName;
            if (option.shortName != 0 && option.shortName != '#') {
                words += std::string(" -") + option.shortName;
            }
        }
        // Each command gets a case arm that fills options. An unknown command word falls to the
        // arm that completes nothing.
        commandCases += std::string("    ") + command.name + ") options=\"" + words + "\" ;;\n";
    }
    std::string valueCases;
    for (const Option& option : velpack::Options()) {
        if (option.value != nullptr) {
            // Only options taking a value get an arm that sets kind. After any other word, kind
            // stays empty, and the default branch offers options or file names.
            valueCases += "    " + Spellings(option) + ") kind=" + ValueKind(option) + " ;;\n";
        }
    }
    return "# bash completion for velpack, made by make_completion from velpack's option\n"
           "# table: its commands, each command's options, and the values of options.\n"
           "_velpack() {\n"
           "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
           "    local option= kind= options=\n"
           "    COMPREPLY=()\n"
           "    # mapfile: a name holding blanks stays one candidate.\n"
           "    if ((COMP_CWORD == 1)); then\n"
           "        mapfile -t COMPREPLY < <(compgen -W \"" +
           firsts +
           "\" -- \"$cur\")\n"
           "        return\n"
           "    fi\n"
           "    case ${COMP_WORDS[1]} in\n" +
           commandCases +
           "    *) return ;;\n"
           "    esac\n"
           "    # The option whose value is being typed: \"-o V\", \"--output V\" and\n"
           "    # \"--output=V\" (which bash splits at the \"=\").\n"
           "    if [[ $cur == = ]]; then\n"
           "        option=$prev cur=\n"
           "    elif [[ $prev == = ]] && ((COMP_CWORD > 2)); then\n"
           "        option=${COMP_WORDS[COMP_CWORD-2]}\n"
           "    elif [[ $cur == --*=* ]]; then\n"
           "        option=${cur%%=*} cur=${cur#*=}\n"
           "    elif [[ $prev == -* ]]; then\n"
           "        option=$prev\n"
           "    fi\n"
           "    case $option in\n" +
           valueCases +
           "    esac\n"
           "    case $kind in\n"
           "    levels) mapfile -t COMPREPLY < <(compgen -W \"1 2 3 4 5 6 7 8 9\" -- \"$cur\") ;;\n"
           "    folders) mapfile -t COMPREPLY < <(compgen -d -- \"$cur\") ;;\n"
           "    files) mapfile -t COMPREPLY < <(compgen -f -- \"$cur\") ;;\n"
           "    none) ;;\n"
           "    *)\n"
           "        if [[ $cur == -* ]]; then\n"
           "            mapfile -t COMPREPLY < <(compgen -W \"$options\" -- \"$cur\")\n"
           "        else\n"
           "            mapfile -t COMPREPLY < <(compgen -f -- \"$cur\")\n"
           "        fi\n"
           "        ;;\n"
           "    esac\n"
           "}\n"
           "complete -o filenames -F _velpack velpack\n";
}

} // namespace

// Exits 2 for a wrong argument count and 1 when the script cannot be written.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make_completion OUT\n";
        return 2;
    }
    const std::string out = argv[1];
    {
        // The script is written to OUT.tmp and renamed over OUT, so OUT is replaced only by a
        // script that was fully flushed. The block closes the stream before the rename.
        std::ofstream file(out + ".tmp", std::ios::binary);
        file << MakeScript();
        // The flush result catches write failures, such as a full disk, that the << alone would
        // not report.
        if (!file.flush()) {
            std::cerr << "make_completion: cannot write " << out << ".tmp\n";
            return 1;
        }
    }
    // A failed rename leaves OUT.tmp in place and OUT untouched.
    if (std::rename((out + ".tmp").c_str(), out.c_str()) != 0) {
        std::cerr << "make_completion: cannot write " << out << "\n";
        return 1;
    }
    return 0;
}
