// Timings kept per benchmark across its repetitions, so that a figure is
// the median (or a percentile) of every timed run and not of means, and
// the summary lines each figure prints against its floor.
#pragma once

#include <string>
#include <vector>

// Adds one timed run, in seconds, to the samples under `name`.
void addSample(const std::string& name, double seconds);
// Every sample under `name`.
const std::vector<double>& samplesOf(const std::string& name);
// The p-th percentile (0 to 100) of the samples, nearest rank; 0 for none.
double percentile(std::vector<double> samples, double p);
inline double median(const std::vector<double>& samples) { return percentile(samples, 50); }

// "12.3 us", "1.20 ms", by size.
std::string durationText(double seconds);

// The least, the middle and the most of a few figures (blocks made in turn).
struct Spread {
  double low, middle, high;
};
Spread spread(std::vector<double> values);
// "1.02x/1.10x/1.31x".
std::string ratioText(const Spread& ratio);

// One summary line: what, the figure, what it is held against, the ratio.
// Printed as: "<what>: <figure> (<floor what> <floor figure>) N.NNx".
void printFigure(const std::string& what, const std::string& figure, const std::string& floorWhat,
                 const std::string& floorFigure, double ratio);
