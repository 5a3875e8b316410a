// Writes a sweep's census.csv and divergence.csv as collect would for RUNS
// runs of 300 generations in SETS argument sets (time steps 0.1, 0.2, ...),
// the head counts drifting log-normals, every tenth run diverging early; for
// sweep_plot_bench.sh, which measures `ecosim-sweep plot` on them. The
// census may be a FIFO, so that the largest sweeps need no disk.
//
// Usage: census_generator RUNS SETS CENSUS_PATH DIVERGENCE_PATH
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: census_generator RUNS SETS CENSUS_PATH DIVERGENCE_PATH\n");
    return 2;
  }
  const uint64_t runs = std::strtoull(argv[1], nullptr, 10);
  const uint64_t sets = std::strtoull(argv[2], nullptr, 10);
  std::FILE* table = std::fopen(argv[4], "w");
  if (table == nullptr || sets == 0 || runs < sets) return 2;
  std::fprintf(table,
               "numGens,timeStep,canvasWidth,imageFrequency,runs,diverged,rate,interval_low,interval_high,left_out\n");
  const uint64_t perSet = runs / sets;
  for (uint64_t s = 0; s < sets; ++s) {
    uint64_t diverged = perSet / 10;
    std::fprintf(table, "300,%.1f,0,1000,%" PRIu64 ",%" PRIu64 ",0.1,0.09,0.11,0\n", 0.1 * double(s + 1), perSet,
                 diverged);
  }
  std::fclose(table);
  std::FILE* census = std::fopen(argv[3], "w");
  if (census == nullptr) return 2;
  std::fprintf(
      census,
      "id,seed,numGens,timeStep,canvasWidth,imageFrequency,Generation,rabbit,sheep,deer,wolf,human,plant_mass\n");
  std::mt19937_64 random(1);
  std::normal_distribution<double> noise(0, 0.5);
  uint64_t bytes = 0, id = 0;
  std::string line;
  for (uint64_t s = 0; s < sets; ++s) {
    char timeStep[16];
    std::snprintf(timeStep, sizeof timeStep, "%.1f", 0.1 * double(s + 1));
    for (uint64_t r = 0; r < perSet; ++r) {
      ++id;
      int last = r % 10 == 0 ? 150 + static_cast<int>(r % 150) : 300;
      double drift = noise(random) * 0.01;
      const std::string front = std::to_string(id) + "," + std::to_string(r + 1) + ",300," + timeStep + ",0,1000,";
      for (int g = 0; g <= last; ++g) {
        // Whole numbers by std::to_string: printf's formatting of doubles
        // would make the generator, not the plot, the bottleneck.
        auto level = static_cast<uint64_t>(std::exp(4 + drift * g + noise(random) * 0.2));
        line = front;
        for (uint64_t v : {static_cast<uint64_t>(g), level, level * 4 / 5, level * 3 / 5, level * 2 / 5, uint64_t{2}}) {
          line += std::to_string(v);
          line += ',';
        }
        line += std::to_string(level * 40);
        line += ".25\n";
        if (std::fwrite(line.data(), 1, line.size(), census) != line.size()) return 1;
        bytes += line.size();
      }
    }
  }
  if (std::fclose(census) != 0) return 1;
  std::fprintf(stderr, "%" PRIu64 "\n", bytes);
  return 0;
}
