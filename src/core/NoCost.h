// The cost that stands for "no cost yet": above every cost a network reaches, so the first real
// cost a criterion or the early-stopping record compares with it is always better.
#pragma once

namespace vesk {

constexpr double kNoCost = 1e9;

}  // namespace vesk
