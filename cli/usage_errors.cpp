#include "cli/usage_errors.h"

#include <vector>

namespace cli {

namespace {

// The long options whose name starts with `typed`: the exact match alone
// when there is one, else every abbreviation it stands for, in table order.
std::vector<const option*> matches(std::string_view typed, const option* long_options) {
  std::vector<const option*> found;
  for (const option* o = long_options; o->name != nullptr; ++o) {
    const std::string_view name = o->name;
    if (name == typed) return {o};
    if (name.starts_with(typed)) found.push_back(o);
  }
  return found;
}

// The long option that an argument "--name[=value]" names, or null.
const option* long_option_named(std::string_view element, const option* long_options) {
  if (!element.starts_with("--")) return nullptr;
  const std::string_view typed = element.substr(2, element.find('=') - 2);
  const std::vector<const option*> found = matches(typed, long_options);
  return found.size() == 1 ? found.front() : nullptr;
}

// 'text', as getopt_long quotes. Built by appending: GCC 12 warns
// (-Wrestrict) on a chain of + that starts with a literal.
std::string quoted(std::string_view text) {
  std::string q = "'";
  q.append(text);
  q += '\'';
  return q;
}

std::string quoted_long(std::string_view name) { return quoted("--" + std::string(name)); }

}  // namespace

std::string getopt_fault(int c, char* const* argv, const option* long_options) {
  // getopt_long has stepped past a long option it reports, so that the
  // argument before optind is the one at fault; a short option's fault
  // may stand inside a cluster ("-xV") that it has not left yet.
  const std::string_view element = optind >= 2 ? argv[optind - 1] : "";
  if (c == '?' && optopt == 0) {
    const std::string_view typed = element.starts_with("--") ? element.substr(2) : element;
    const std::vector<const option*> found = matches(typed.substr(0, typed.find('=')), long_options);
    if (found.size() < 2) return "unrecognized option " + quoted(element);
    std::string message = "option " + quoted(element) + " is ambiguous; possibilities:";
    for (const option* o : found) message.append(" ").append(quoted_long(o->name));
    return message;
  }
  if (const option* o = long_option_named(element, long_options); o != nullptr && o->val == optopt) {
    return "option " + quoted_long(o->name) + (c == ':' ? " requires an argument" : " doesn't allow an argument");
  }
  const std::string letter = quoted(std::string(1, static_cast<char>(optopt)));
  return (c == ':' ? "option requires an argument -- " : "invalid option -- ") + letter;
}

std::string option_fault(std::string_view option_name, std::string_view what) {
  std::string message = "option " + quoted_long(option_name);
  message.append(" ").append(what);
  return message;
}

std::string help_pointer(std::string_view program) {
  return "Try '" + std::string(program) + " --help' for more information.\n";
}

std::string usage_error_text(std::string_view program, std::string_view message) {
  return std::string(program) + ": " + std::string(message) + "\n" + help_pointer(program);
}

}  // namespace cli
