// Times the updater's verification of a downloaded package: read back from the nameless
// download file and checked against the public key, as updater.download does. Prints one
// line per round with the milliseconds it took.
//
//   mirel-update-verify-bench <public-key file> <.minisig file> <package> <rounds>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "core/minisign.hpp"
#include "core/update_install.hpp"

namespace {

std::string slurp(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fputs("usage: mirel-update-verify-bench <public key> <signature> <package> <rounds>\n", stderr);
    return 2;
  }
  try {
    const auto key = mirel::minisign::parse_public_key(slurp(argv[1]));
    const auto signature = mirel::minisign::parse_signature(slurp(argv[2]));
    const std::string package = slurp(argv[3]);
    // The package waits in a private download file, as after a download.
    mirel::UniqueFd file = mirel::open_private_download(std::filesystem::temp_directory_path());
    for (std::size_t at = 0; at < package.size();) {
      ssize_t n = ::write(file.get(), package.data() + at, package.size() - at);
      if (n <= 0) throw std::runtime_error("could not write the package");
      at += static_cast<std::size_t>(n);
    }
    for (int round = 0, rounds = std::stoi(argv[4]); round < rounds; ++round) {
      const auto start = std::chrono::steady_clock::now();
      mirel::verify_download(file.get(), key, signature);
      const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
      std::printf("%.3f\n", took.count());
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "error: %s\n", e.what());
    return 1;
  }
  return 0;
}
