#include "app/app.h"

namespace kalvix::app {

// Installation sync between workstations has not been built yet: the background task that
// would read the sync configuration and start the host server or the client pull does
// nothing, so nothing is spawned.
void start_background_sync(App&, db::PoolPtr) {}

}  // namespace kalvix::app
