#pragma once
// Real minisign key pairs and signatures, made by Debian's minisign tool for the run (the
// secret key lives only in a temporary folder).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/base64.hpp"
#include "file_fixtures.hpp"
#include "temp_dir.hpp"

namespace mirel::testing {

class MinisignKeyPair {
 public:
  MinisignKeyPair() {
    const std::string command = "minisign -G -W -p " + (dir_ / "key.pub").string() + " -s " +
                                (dir_ / "key.sec").string() + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0)
      throw std::runtime_error("minisign could not make a key pair (is Debian's minisign installed?)");
  }

  // The two-line public-key file.
  std::string public_key_file() const { return get(dir_ / "key.pub"); }
  // The build setting's form: base64 of the whole file.
  std::string public_key_setting() const { return base64_encode(public_key_file()); }

  // The .minisig text for `bytes`; legacy signs the bytes themselves rather than their hash.
  std::string sign(const std::string& bytes, bool legacy = false,
                   const std::string& trusted_comment = "mirel update") const {
    const auto file = dir_ / ("package-" + std::to_string(counter_++));
    put(file, bytes);
    const std::string command = "minisign -S " + std::string(legacy ? "-l " : "") + "-s " +
                                (dir_ / "key.sec").string() + " -m " + file.string() + " -x " + file.string() +
                                ".minisig -t '" + trusted_comment + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("minisign could not sign");
    return get(file.string() + ".minisig");
  }

 private:
  TempDir dir_;
  mutable int counter_ = 0;
};

}  // namespace mirel::testing
