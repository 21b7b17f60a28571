/*
 * Keeps named lists of timings in one process-wide map, reduces lists of numbers to percentiles or
 * a spread, and formats the results as text.
 */
#include "bench/samples.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

namespace {
std::map<std::string, std::vector<double>>& registry() {
  // Built on the first call, so samples can be added even during static initialisation.
  static std::map<std::string, std::vector<double>> samples;
  return samples;
}
}  // namespace

void addSample(const std::string& name, double seconds) { registry()[name].push_back(seconds); }

// An unknown name gets an empty list inserted, so the reference is valid either way.
const std::vector<double>& samplesOf(const std::string& name) { return registry()[name]; }

double percentile(std::vector<double> samples, double p) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  size_t rank = static_cast<size_t>(std::ceil(p / 100.0 * static_cast<double>(samples.size())));
  // With 5 samples, p = 50 gives ceil(2.5) = 3, the third smallest. The clamp lifts p = 0 from
  // rank 0 to 1, keeping the index in range.
  rank = std::clamp<size_t>(rank, 1, samples.size());
  return samples[rank - 1];
}

std::string durationText(double seconds) {
  char text[32];
  if (seconds < 1e-6) {
    std::snprintf(text, sizeof text, "%.0f ns", seconds * 1e9);
  } else if (seconds < 1e-3) {
    std::snprintf(text, sizeof text, "%.1f us", seconds * 1e6);
  } else {
    std::snprintf(text, sizeof text, "%.2f ms", seconds * 1e3);
  }
  return text;
}

Spread spread(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  if (values.empty()) return {0, 0, 0};
  // For an even count this takes the upper middle: the third of 4, where percentile at 50 takes
  // the second.
  return {values.front(), values[values.size() / 2], values.back()};
}

std::string ratioText(const Spread& ratio) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2fx/%.2fx/%.2fx", ratio.low, ratio.middle, ratio.high);
  return text;
}

void printFigure(const std::string& what, const std::string& figure, const std::string& floorWhat,
                 const std::string& floorFigure, double ratio) {
  std::printf("%-58s %-12s (%s %s)  %.2fx\n", (what + ":").c_str(), figure.c_str(),
              floorWhat.c_str(), floorFigure.c_str(), ratio);
  std::fflush(stdout);
}
