/*
 * Registers one command that has the host print the calling window; a returned error becomes a
 * CommandError, success null.
 */
#include "commands/ui.h"

#include "app/app.h"

namespace kalvix::commands {

void register_ui_commands(app::Registry& registry) {
  registry.add_main("print_current_window", [](app::CommandContext& ctx) -> app::Json {
    if (auto err = ctx.app().host().print_window(ctx.window())) throw app::CommandError(*err);
    return nullptr;
  });
}

}  // namespace kalvix::commands
