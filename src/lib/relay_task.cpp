#include "lib/relay_task.hpp"

#include "websocket/relay.hpp"

namespace tavrel::lib {

void spawn_relay(shell::Runtime& runtime) {
  // The task captures nothing from the host; the relay builds its own state.
  runtime.spawn([&io = runtime.io()] { websocket::run_relay_server(io); });
}

}  // namespace tavrel::lib
