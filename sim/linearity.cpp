#include "linearity.h"

#include <algorithm>
#include <cmath>

#include "tpx/protocol/linearity_grid.h"

namespace tpx::sim {
namespace {

// The targets, as the readings of a table that changes nothing.
const LinearityTable kTargets = [] {
  LinearityTable table;
  for (size_t i = 0; i < table.size(); ++i)
    table[i] = {protocol::kLinearityTargets[i].x, protocol::kLinearityTargets[i].y};
  return table;
}();

// The quarters of the grid, each as its entries at (left, top), (right, top),
// (left, bottom), (right, bottom).
constexpr std::array<std::array<int, 4>, 4> kQuarters = {{
    {4, 3, 5, 0},  // upper left
    {3, 2, 0, 1},  // upper right
    {5, 0, 6, 7},  // lower left
    {0, 1, 7, 8},  // lower right
}};

struct Vec {
  double x = 0, y = 0;
};

Vec at(const LinearityTable& t, int entry) { return {double(t[size_t(entry)].x), double(t[size_t(entry)].y)}; }

Vec bilinear(const std::array<Vec, 4>& c, double u, double v) {
  const double a = (1 - u) * (1 - v), b = u * (1 - v), d = (1 - u) * v, e = u * v;
  return {a * c[0].x + b * c[1].x + d * c[2].x + e * c[3].x, a * c[0].y + b * c[1].y + d * c[2].y + e * c[3].y};
}

// The place (u, v) of point p between the four corners, by Newton's method from the middle;
// false when the corners give no answer (a folded quarter).
bool placeIn(const std::array<Vec, 4>& c, Vec p, double& u, double& v) {
  u = v = 0.5;
  for (int i = 0; i < 20; ++i) {
    const Vec r = bilinear(c, u, v);
    const double fx = r.x - p.x, fy = r.y - p.y;
    const double dxu = (1 - v) * (c[1].x - c[0].x) + v * (c[3].x - c[2].x);
    const double dyu = (1 - v) * (c[1].y - c[0].y) + v * (c[3].y - c[2].y);
    const double dxv = (1 - u) * (c[2].x - c[0].x) + u * (c[3].x - c[1].x);
    const double dyv = (1 - u) * (c[2].y - c[0].y) + u * (c[3].y - c[1].y);
    const double det = dxu * dyv - dxv * dyu;
    if (std::fabs(det) < 1e-9) return false;
    u -= (fx * dyv - fy * dxv) / det;
    v -= (fy * dxu - fx * dyu) / det;
  }
  return std::isfinite(u) && std::isfinite(v);
}

}  // namespace

const LinearityTable& linearityTargets() { return kTargets; }

GridReading applyLinearity(const LinearityTable& table, int x, int y) {
  const Vec p{double(x), double(y)};
  // The quarter that holds the reading; outside every one (beyond the border readings),
  // the quarter on the reading's side of the centre, carried on beyond its edges.
  int chosen = -1;
  double bestU = 0, bestV = 0, bestOut = 0;
  for (int q = 0; q < 4; ++q) {
    std::array<Vec, 4> readings;
    for (int k = 0; k < 4; ++k) readings[size_t(k)] = at(table, kQuarters[size_t(q)][size_t(k)]);
    double u = 0, v = 0;
    if (!placeIn(readings, p, u, v)) continue;
    const double out = std::max({0.0, -u, u - 1, -v, v - 1});
    if (chosen < 0 || out < bestOut) {
      chosen = q;
      bestU = u;
      bestV = v;
      bestOut = out;
    }
  }
  if (chosen < 0) return {std::clamp(x, 0, 4095), std::clamp(y, 0, 4095)};
  std::array<Vec, 4> targets;
  for (int k = 0; k < 4; ++k) targets[size_t(k)] = at(kTargets, kQuarters[size_t(chosen)][size_t(k)]);
  const Vec r = bilinear(targets, bestU, bestV);
  return {std::clamp(int(std::lround(r.x)), 0, 4095), std::clamp(int(std::lround(r.y)), 0, 4095)};
}

}  // namespace tpx::sim
