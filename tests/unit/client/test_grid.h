// A walk grid drawn as text for tests: '.' is walkable, anything else is not; cells are 10 world
// units. Not copyable: the grid points at the record's own list.
#pragma once

#include <string>
#include <vector>

#include "client/world/predict.h"

namespace vantrel::client {

struct TestGrid {
  std::vector<bool> walk;
  WalkGrid grid;
  explicit TestGrid(std::vector<std::string> rows) {
    for (const auto& r : rows) {
      for (char ch : r) walk.push_back(ch == '.');
    }
    grid = WalkGrid{static_cast<int64_t>(rows[0].size()), static_cast<int64_t>(rows.size()), 10, &walk};
  }
  TestGrid(const TestGrid&) = delete;
  TestGrid& operator=(const TestGrid&) = delete;
};

}  // namespace vantrel::client
