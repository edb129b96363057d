#pragma once
// The benchmark's figures: a table for people and a CSV file for comparing runs.

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "bench/measure.h"

namespace bench {

enum class Unit { Seconds, PercentOfCore, MiB };

// One line of a section: our figure beside its peer, measured alike.
struct Row {
  std::string setting;  // cold or warm, all cores or one core
  Stats ours;
  std::string peer;
  Stats peerStats;
  double target = 0;  // the highest acceptable ratio ours / peer; 0 for none
};

// What the user waits for, and what is measured on our side.
struct Section {
  std::string title;
  std::string ours;
  Unit unit = Unit::Seconds;
  std::vector<Row> rows;
  std::vector<std::string> notes;
};

// One run's value as a figure of a single run.
Stats single(double value);

class Report {
 public:
  Section& add(std::string title, std::string ours, Unit unit = Unit::Seconds);
  void print(std::FILE* out) const;
  bool writeCsv(const std::string& path) const;
  // Whether every row with a target met it.
  bool targetsMet() const;

 private:
  std::deque<Section> sections_;  // a deque keeps every added section where it is
};

}  // namespace bench
