/*
 * Holds the one table of options and the parser that reads a command's arguments against it. Each
 * option has a long name, a short letter ('#' for the level digits, 0 for none), a value name, the
 * bits of the commands that accept it, and help text. ParseOptions keeps only the entries whose
 * bits include the command. It then splits the arguments into positional words and options. Each
 * option's last value is kept in options and every value, in order, in repeated.
 */
#include "tools/velpack/cli/option_table.h"

namespace velpack {

const std::vector<Option>& Options() {
    // version's bits are 0, so ParseOptions accepts it under no command.
    constexpr unsigned kSetup = kPack | kWrap;
    constexpr unsigned kAll = kPack | kWrap | kList | kVerify | kExtract;
    // The table is built once; its order is the order of the help rows and the completion words.
    static const std::vector<Option> options = {
        {"output", 'o', "OUT", kSetup,
         "file to write (replaced only when everything succeeded;\n"
         "never one of the inputs, nor inside an input folder)"},
        {"payload-only", 0, nullptr, kPack, "write the bare payload instead of a setup program"},
        {"launcher", 0, "STUB", kSetup,
         "launcher program to carry the payload (default:\n"
         "velexe.exe beside velpack, else in ../share/velpack\n"
         "from velpack's folder)"},
        {"allow-pe32plus", 0, nullptr, kSetup,
         "accept a 64-bit (PE32+) launcher, as the x86_64 test\n"
         "build makes"},
        {"icon", 0, "FILE.ico", kSetup,
         "the setup program's icon: every image of FILE.ico in\n"
         "place of the launcher's"},
        {"version-info", 0, "KEY=VALUE", kSetup,
         "a text of the version information (repeatable):\n"
         "FileDescription, ProductName, CompanyName,\n"
         "LegalCopyright, OriginalFilename, any other key"},
        {"file-version", 0, "A.B.C.D", kSetup,
         "the file version (numbers 0 to 65535), also the\n"
         "product version unless --product-version is given"},
        {"product-version", 0, "A.B.C.D", kSetup, "the product version"},
        {"follow-links", 0, nullptr, kPack,
         "pack what a symbolic link leads to wherever it lies\n"
         "(without it, a link leading outside the folders\n"
         "packed is refused)"},
        {"exclude", 0, "GLOB", kPack,
         "leave out each file whose name, or path as given or\n"
         "found in a folder, matches GLOB (repeatable), by\n"
         "fnmatch's rules (* ? [a-z] [!a-z]; * matches / too);\n"
         "on Windows, letters match in either case"},
        {"files-from", 0, "LIST", kPack,
         "also pack the paths of the file LIST (\"-\": standard\n"
         "input), one a line; blank lines are skipped"},
        {"invert", 0, nullptr, kPack, "store names and info texts inverted"},
        {"store", 0, nullptr, kPack, "never compress"},
        // "--level=N" is read too, for the same check as the flags.
        {"level", '#', "N", kPack,
         "(pack) compression level: -1 the fastest, -9 the\n"
         "smallest and the default"},
        {"jobs", 'j', "N", kPack, "threads for compressing (default: all cores)"},
        {"quiet", 'q', nullptr, kSetup, "no summary, and no progress line on a terminal"},
        {"directory", 'C', "DIR", kExtract, "(extract) folder to write into"},
        {"help", 0, nullptr, kAll, "show this help and exit"},
        {"version", 0, nullptr, 0, "show the version and exit"},
        {"json", 0, nullptr, kList, nullptr},
        {"raw", 0, nullptr, kList, nullptr},
    };
    return options;
}

std::string Parsed::Value(const std::string& name) const {
    auto found = options.find(name);
    // An absent option and a flag without a value both give an empty string here, so Has must be
    // used to tell them apart.
    return found == options.end() ? std::string() : found->second;
}

bool ParseOptions(const std::vector<std::string>& args, CommandBit command, Reporter& report, Parsed* parsed,
                  int* status) {
    std::vector<const Option*> table;
    for (const Option& option : Options()) {
        if ((option.commands & command) != 0) {
            table.push_back(&option);
        }
    }
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // A lone "-", as given to --files-from, and any word not starting with '-' are positional.
        // After "--", every word is positional.
        if (optionsEnded || a.size() < 2 || a[0] != '-') {
            parsed->positional.push_back(a);
            continue;
        }
        if (a == "--") {
            optionsEnded = true;
            continue;
        }
        const Option* option = nullptr;
        std::string value;
        bool hasValue = false;
        if (a[1] == '-') {
            std::string name = a.substr(2);
            size_t eq = name.find('=');
            if (eq != std::string::npos) {
                value = name.substr(eq + 1);
                hasValue = true;
                name = name.substr(0, eq);
            }
            // Long names must match exactly; prefixes are not accepted.
            for (const Option* entry : table) {
                if (name == entry->longName) {
                    option = entry;
                }
            }
            if (option == nullptr) {
                *status = report.Usage("unknown option '--" + name + "'");
                return false;
            }
            // A flag given "--store=x" is refused. A value option given without "=" takes the next
            // word further on.
            if (hasValue && option->value == nullptr) {
                *status = report.Usage("option '--" + name + "' takes no value");
                return false;
            }
        } else {
            // A cluster of short flags, the last of which may take a value.
            for (size_t k = 1; k < a.size(); ++k) {
                option = nullptr;
                for (const Option* entry : table) {
                    if ((entry->shortName != 0 && entry->shortName == a[k]) ||
                        (entry->shortName == '#' && a[k] >= '0' && a[k] <= '9')) {
                        option = entry;
                    }
                }
                // For example "-5" files "5" as the level. "-5q" files it and goes on to q. "-10"
                // and "-0" are usage errors.
                if (option != nullptr && option->shortName == '#') {
                    // A run of digits is one level: "-10" is not -1 then -0.
                    size_t end = a.find_first_not_of("0123456789", k);
                    end = end == std::string::npos ? a.size() : end;
                    if (end - k != 1 || a[k] == '0') {
                        *status = report.Usage("the level is -1 ... -9, not '-" + a.substr(k, end - k) + "'");
                        return false;
                    }
                    parsed->options[option->longName] = std::string(1, a[k]);
                    if (k + 1 == a.size()) {
                        value = std::string(1, a[k]);
                        hasValue = true;
                    }
                    continue;
                }
                if (option == nullptr) {
                    *status = report.Usage(std::string("unknown option '-") + a[k] + "'");
                    return false;
                }
                if (option->value != nullptr) {
                    if (k + 1 < a.size()) {
                        value = a.substr(k + 1);
                        hasValue = true;
                    }
                    break;
                }
                if (k + 1 < a.size()) {
                    parsed->options[option->longName] = "";
                }
            }
        }
        // The next word is taken as the value even when it starts with '-'. A value option at the
        // end of the arguments is a usage error.
        if (option->value != nullptr && !hasValue && option->shortName != '#') {
            if (i + 1 >= args.size()) {
                *status = report.Usage(std::string("option '--") + option->longName + "' needs a value");
                return false;
            }
            value = args[++i];
        }
        // Repeatable options such as --exclude and --files-from are read from repeated; Value sees
        // only the last one.
        parsed->options[option->longName] = value;
        parsed->repeated[option->longName].push_back(value);
    }
    return true;
}

} // namespace velpack
