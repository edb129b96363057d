/*
 * Collects benchmark comparison sections, each holding rows that pair our statistics with a
 * peer's, and renders them as aligned text or CSV. Report::add appends a section and returns a
 * reference to it, which the caller fills with rows and notes. print, writeCsv and targetsMet then
 * walk every row of every section. A row's ratio is our median over the peer median, and a
 * positive target is met when the ratio does not exceed it.
 */
#include "bench/report.h"

#include <cmath>
#include <fstream>

namespace bench {
namespace {

// A zero or negative peer median yields ratio 0 instead of dividing by zero, so such a row meets
// any target.
double ratioOf(const Row& row) {
  return row.peerStats.median > 0 ? row.ours.median / row.peerStats.median : 0;
}

// Rows without a positive target count as met; e.g. median 3 against peer 2 gives 1.5, met for
// target 2 but not for 1.2.
bool met(const Row& row) { return row.target <= 0 || ratioOf(row) <= row.target; }

std::string formatted(const char* format, double value, const char* suffix) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text + std::string(suffix);
}

std::string value(double amount, Unit unit) {
  switch (unit) {
    case Unit::PercentOfCore:
      return formatted("%.1f", amount, " %");
    case Unit::MiB:
      return formatted("%.1f", amount, " MiB");
    case Unit::Seconds:
      break;
  }
  // Seconds scale by size: 0.0004 prints "400.0 us", 0.005 prints "5.00 ms", 0.25 prints "250.0
  // ms", 2 prints "2.00 s".
  if (amount < 1e-3) return formatted("%.1f", amount * 1e6, " us");
  if (amount < 1) return formatted(amount < 1e-2 ? "%.2f" : "%.1f", amount * 1e3, " ms");
  return formatted("%.2f", amount, " s");
}

std::string statsText(const Stats& stats, Unit unit) {
  // A single run shows only the median, since min and max add nothing.
  if (stats.runs <= 1) return value(stats.median, unit);
  return value(stats.median, unit) + " [" + value(stats.min, unit) + " .. " +
         value(stats.max, unit) + "]";
}

std::string csvField(const std::string& text) {
  std::string quoted = "\"";
  // Every field is quoted and embedded quotes are doubled, so commas inside titles stay in one
  // column.
  for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

std::string unitName(Unit unit) {
  switch (unit) {
    case Unit::PercentOfCore:
      return "percent of a core";
    case Unit::MiB:
      return "MiB";
    case Unit::Seconds:
      break;
  }
  return "seconds";
}

}  // namespace

// Wraps one measurement as a one-run Stats with all three statistics set to the value.
Stats single(double value) { return Stats{1, value, value, value}; }

Section& Report::add(std::string title, std::string ours, Unit unit) {
  // The new section starts with no rows and no notes.
  sections_.push_back(Section{std::move(title), std::move(ours), unit, {}, {}});
  return sections_.back();
}

void Report::print(std::FILE* out) const {
  for (const Section& section : sections_) {
    std::fprintf(out, "\n%s\n  ours: %s\n", section.title.c_str(), section.ours.c_str());
    for (const Row& row : section.rows) {
      std::fprintf(out, "  %-16s %-36s vs %-40s %-36s %8.3g x", row.setting.c_str(),
                   statsText(row.ours, section.unit).c_str(), row.peer.c_str(),
                   statsText(row.peerStats, section.unit).c_str(), ratioOf(row));
      if (row.target > 0) {
        std::fprintf(out, "   target <= %g x: %s", row.target, met(row) ? "met" : "NOT MET");
      }
      std::fprintf(out, "\n");
    }
    for (const std::string& note : section.notes) std::fprintf(out, "  (%s)\n", note.c_str());
  }
}

bool Report::writeCsv(const std::string& path) const {
  std::ofstream csv(path);
  csv << "figure,ours,setting,peer,unit,runs,ours_median,ours_min,ours_max,peer_median,peer_min,"
         "peer_max,ratio,target,met\n";
  // Nine significant digits keep microsecond timings stored in seconds from being rounded away.
  csv.precision(9);
  for (const Section& section : sections_) {
    for (const Row& row : section.rows) {
      csv << csvField(section.title) << ',' << csvField(section.ours) << ','
          << csvField(row.setting) << ',' << csvField(row.peer) << ','
          << csvField(unitName(section.unit)) << ',' << row.ours.runs << ',' << row.ours.median
          << ',' << row.ours.min << ',' << row.ours.max << ',' << row.peerStats.median << ','
          << row.peerStats.min << ',' << row.peerStats.max << ',' << ratioOf(row) << ','
          << row.target << ',' << (row.target > 0 ? (met(row) ? "yes" : "no") : "") << '\n';
    }
  }
  // The result is the stream state after flushing, so an unopenable path or a failed write returns
  // false.
  return static_cast<bool>(csv.flush());
}

// An empty report, or one whose rows have no targets, returns true.
bool Report::targetsMet() const {
  for (const Section& section : sections_) {
    for (const Row& row : section.rows) {
      if (!met(row)) return false;
    }
  }
  return true;
}

}  // namespace bench
