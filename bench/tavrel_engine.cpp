// tavrel's engine, compiled into the benchmark beside ombrin's. The same
// sources, with ROW_GUARDS, are wrapped in a namespace so that the two sets
// of process-wide variables and routines can live in one program. The
// platform layer is included first, outside the namespace: both engines
// share the one real platform.
#include <cstddef>
#include <cstdint>

#include "os.h"

#define ROW_GUARDS
namespace tavrel_engine {
#include "../engine/board.cpp"
#include "../engine/guards.cpp"
#include "../engine/placement.cpp"
}  // namespace tavrel_engine
