#include "client/session/welcome_check.h"

#include <cmath>

#include <fmt/format.h>

namespace vantrel::client {

Status checkWelcomeGeometry(const proto::Welcome& m) {
  // Without a walk list nothing is walkable to draw and nothing blocks movement, whatever the
  // sizes say.
  if (m.Walk.empty()) return std::nullopt;
  if (m.Cols < 0 || m.Rows < 0) return Error{fmt::format("negative grid size {} × {}", m.Cols, m.Rows)};
  // Compared by division so that no pair of sizes can overflow.
  if (m.Rows > 0 && m.Cols > kMaxGridCells / m.Rows) {
    return Error{fmt::format("grid of {} × {} cells is over the limit of {}", m.Cols, m.Rows, kMaxGridCells)};
  }
  const auto cells = static_cast<uint64_t>(m.Cols * m.Rows);
  if (m.Walk.size() != cells) {
    return Error{fmt::format("walk list has {} entries for a grid of {} × {}", m.Walk.size(), m.Cols, m.Rows)};
  }
  if (!(m.Cell >= kMinCellSize && m.Cell <= kMaxCellSize)) {
    return Error{fmt::format("cell size {} is outside {}..{}", m.Cell, kMinCellSize, kMaxCellSize)};
  }
  return std::nullopt;
}

}  // namespace vantrel::client
