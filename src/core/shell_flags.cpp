// core/shell_flags: the one instance of the shell's flags.
#include "core/shell_flags.h"

#include "core/context_data.h"

ShellFlags shell;

void ResetShellFlags() {
  shell.contexts.clear();
  shell = ShellFlags{};
}
