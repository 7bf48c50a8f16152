/*
 * Hands the opened pool to the app's one background sync object.
 */
#include "app/app.h"
#include "sync/background.h"

namespace kalvix::app {

void start_background_sync(App& app, db::PoolPtr pool) {
  app.background_sync().start(std::move(pool));
}

}  // namespace kalvix::app
