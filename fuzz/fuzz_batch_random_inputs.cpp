// fuzz_batch's checks where libFuzzer cannot be linked (a cross build run under an emulator):
// its entry point, fed first the committed seeds, then a fixed number of inputs of its layout
// made from a fixed seed, so that every run compares the same samples. No coverage guides them;
// what stands in is the mix of values where a batch kernel could part from the scalar code
// (vertex lines and their neighbours, both zeros, subnormals, infinities, NaNs, huge values),
// random bits and ordinary positions, and lengths across every vector tail, the record tables'
// thresholds and the blocks of 256.
//
//   fuzz_batch_random_inputs COUNT SEED_FILE...
// Ends with status 0 once every input passed. The entry point aborts on the first mismatch;
// the input it was given is then written to fuzz_batch_random_inputs.failed in the working
// directory, where `fuzz_batch_random_inputs 0 fuzz_batch_random_inputs.failed` runs it again.

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <bit>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

// The input the entry point is running, for the abort handler.
const std::uint8_t* current_data = nullptr;
std::size_t current_size = 0;

// Only async-signal-safe calls; then the abort goes on, as the target meant.
extern "C" void write_failed_input(int) {
  constexpr char NOTE[] =
      "fuzz_batch_random_inputs: an input failed; written to fuzz_batch_random_inputs.failed\n";
  const int file = open("fuzz_batch_random_inputs.failed", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (file >= 0) {
    [[maybe_unused]] const ssize_t written = write(file, current_data, current_size);
    close(file);
  }
  [[maybe_unused]] const ssize_t noted = write(2, NOTE, sizeof NOTE - 1);
  std::signal(SIGABRT, SIG_DFL);
  std::raise(SIGABRT);
}

void run(const std::vector<std::uint8_t>& input) {
  current_data = input.data();
  current_size = input.size();
  LLVMFuzzerTestOneInput(input.data(), input.size());
}

// 64-bit LCG, high bits out: fixed, portable, no library's generator.
struct Generator {
  std::uint64_t state;
  std::uint32_t next() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>(state >> 32U);
  }
  std::uint32_t below(std::uint32_t bound) { return next() % bound; }
};

std::vector<std::uint32_t> hard_bits() {
  std::vector<std::uint32_t> values{0x00000000U, 0x80000000U, 0x00000001U, 0x80000001U, 0x007FFFFFU,
                                    0x00800000U, 0x7F800000U, 0xFF800000U, 0x7FC00000U, 0xFFC00000U,
                                    0x7FC00001U, 0x7FFFFFFFU, 0x7F800001U, 0xFF800001U, 0x7FA00000U,
                                    0x7F7FFFFFU, 0xFF7FFFFFU, 0x4F000000U, 0xCF000000U, 0x4F800000U,
                                    0x7149F2CAU, 0xF149F2CAU};
  for (std::uint32_t k = 0; k <= 8; ++k) {
    const auto line = std::bit_cast<std::uint32_t>(static_cast<float>(24 * k));
    for (std::uint32_t step = 0; step <= 2; ++step) {
      values.push_back(line + step);
      if (k != 0 && step != 0) {
        values.push_back(line - step);
      }
    }
  }
  return values;
}

// A coordinate or a height: a hard value, random bits, or an ordinary value around the
// landblock (heights too, with their fractions).
std::uint32_t word(Generator& generator, const std::vector<std::uint32_t>& hard) {
  switch (generator.below(4)) {
    case 0:
      return hard[generator.below(static_cast<std::uint32_t>(hard.size()))];
    case 1:
      return generator.next();
    default:
      return std::bit_cast<std::uint32_t>(
          static_cast<float>(generator.below(1U << 24U)) * 0x1p-16F - 40.0F);
  }
}

std::vector<std::uint8_t> random_input(Generator& generator,
                                       const std::vector<std::uint32_t>& hard) {
  constexpr std::array<std::uint32_t, 12> lengths{1, 3, 4, 9, 17, 24, 111, 112, 113, 255, 257, 600};
  const std::uint32_t pairs =
      generator.below(2) == 0 ? lengths[generator.below(static_cast<std::uint32_t>(lengths.size()))]
                              : generator.below(700);
  std::vector<std::uint8_t> input(81 * 4 + 2 + std::size_t{pairs} * 8);
  const auto put = [&](std::size_t at, std::uint32_t value) {
    std::memcpy(input.data() + at, &value, sizeof value);  // the host's order, as the target reads
  };
  for (std::size_t n = 0; n < 81; ++n) {
    put(4 * n, word(generator, hard));
  }
  const auto key = static_cast<std::uint16_t>(generator.next());
  std::memcpy(input.data() + 81 * 4, &key, sizeof key);
  for (std::size_t k = 0; k < 2 * std::size_t{pairs}; ++k) {
    put(81 * 4 + 2 + 4 * k, word(generator, hard));
  }
  return input;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: fuzz_batch_random_inputs COUNT [SEED_FILE...]\n";
    return 2;
  }
  const unsigned long count = std::strtoul(argv[1], nullptr, 10);
  std::signal(SIGABRT, write_failed_input);
  for (int k = 2; k < argc; ++k) {
    std::ifstream file(argv[k], std::ios::binary);
    if (!file) {
      std::cerr << "fuzz_batch_random_inputs: cannot read " << argv[k] << '\n';
      return 2;
    }
    const std::vector<std::uint8_t> seed{std::istreambuf_iterator<char>(file),
                                         std::istreambuf_iterator<char>()};
    run(seed);
  }
  Generator generator{1};
  const std::vector<std::uint32_t> hard = hard_bits();
  std::uint64_t samples = 0;
  for (unsigned long n = 0; n < count; ++n) {
    const std::vector<std::uint8_t> input = random_input(generator, hard);
    run(input);
    samples += (input.size() - 81 * 4 - 2) / 8;
  }
  std::cout << "fuzz_batch_random_inputs: " << argc - 2 << " seeds and " << count
            << " random inputs (" << samples << " positions) gave every unit the scalar bits\n";
  return 0;
}
