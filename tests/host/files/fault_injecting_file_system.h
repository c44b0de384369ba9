#pragma once

#include <algorithm>
#include <cstddef>
#include <deque>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include "host/files/file_system.h"

namespace wavfeed::testing {

// What one call does instead of, or before, the real call.
struct Fault {
  int systemError = 0;  // not 0: the call fails with this errno value and does nothing
  std::size_t byteLimit = std::numeric_limits<std::size_t>::max();  // a read delivers at most this

  static Fault Pass() { return {}; }
  static Fault Failing(int systemError) { return {systemError}; }
  static Fault Short(std::size_t byteLimit) { return {0, byteLimit}; }
};

// A FileSystem that passes every call to a real one, except those it was told to spoil: each
// queue is used up in call order (opens and creates share one queue), and once it is empty the
// calls go through unchanged. A spoilt wait for input gives its errno value at once. It logs every
// call, so a test can check which calls were made and in which order.
class FaultInjectingFileSystem final : public host::FileSystem {
 public:
  explicit FaultInjectingFileSystem(host::FileSystem& real) : real_(real) {}

  void QueueOpenFaults(std::initializer_list<Fault> faults) {
    openFaults_.insert(openFaults_.end(), faults);
  }
  void QueueReadFaults(std::initializer_list<Fault> faults) {
    readFaults_.insert(readFaults_.end(), faults);
  }
  void QueueWaitFaults(std::initializer_list<Fault> faults) {
    waitFaults_.insert(waitFaults_.end(), faults);
  }
  void QueueKindOfHandleFault(Fault fault) { kindFaults_.push_back(fault); }
  void FailCloses(int systemError) { closeError_ = systemError; }

  // "Open", "OpenWithoutWaiting", "OpenStandardInput", "Create", "WaitForInput", "Read 44",
  // "Close", "KindOfPath", "KindOfHandle".
  const std::vector<std::string>& calls() const { return calls_; }
  std::size_t CountOf(const std::string& call) const {
    return static_cast<std::size_t>(std::count(calls_.begin(), calls_.end(), call));
  }

  host::OpenResult Open(const std::string& path) override {
    calls_.push_back("Open");
    if (const Fault fault = Next(openFaults_); fault.systemError != 0) {
      return {-1, fault.systemError};
    }
    return real_.Open(path);
  }

  host::OpenResult OpenWithoutWaiting(const std::string& path) override {
    calls_.push_back("OpenWithoutWaiting");
    if (const Fault fault = Next(openFaults_); fault.systemError != 0) {
      return {-1, fault.systemError};
    }
    return real_.OpenWithoutWaiting(path);
  }

  host::OpenResult OpenStandardInput() override {
    calls_.push_back("OpenStandardInput");
    if (const Fault fault = Next(openFaults_); fault.systemError != 0) {
      return {-1, fault.systemError};
    }
    return real_.OpenStandardInput();
  }

  int WaitForInput(int handle, int wakeupFd) override {
    calls_.push_back("WaitForInput");
    if (const Fault fault = Next(waitFaults_); fault.systemError != 0) {
      return fault.systemError;
    }
    return real_.WaitForInput(handle, wakeupFd);
  }

  host::OpenResult Create(const std::string& path) override {
    calls_.push_back("Create");
    if (const Fault fault = Next(openFaults_); fault.systemError != 0) {
      return {-1, fault.systemError};
    }
    return real_.Create(path);
  }

  host::ReadResult Read(int handle, char* bytes, std::size_t count) override {
    calls_.push_back("Read " + std::to_string(count));
    const Fault fault = Next(readFaults_);
    if (fault.systemError != 0) {
      return {0, fault.systemError};
    }
    return real_.Read(handle, bytes, std::min(count, fault.byteLimit));
  }

  int Close(int handle) override {
    calls_.push_back("Close");
    const int realError = real_.Close(handle);
    return closeError_ != 0 ? closeError_ : realError;
  }

  host::KindResult KindOfPath(const std::string& path) override {
    calls_.push_back("KindOfPath");
    return real_.KindOfPath(path);
  }

  host::KindResult KindOfHandle(int handle) override {
    calls_.push_back("KindOfHandle");
    if (const Fault fault = Next(kindFaults_); fault.systemError != 0) {
      return {host::FileKind::OTHER, fault.systemError, {}};
    }
    return real_.KindOfHandle(handle);
  }

 private:
  static Fault Next(std::deque<Fault>& faults) {
    if (faults.empty()) {
      return Fault::Pass();
    }
    const Fault fault = faults.front();
    faults.pop_front();
    return fault;
  }

  host::FileSystem& real_;
  std::deque<Fault> openFaults_;
  std::deque<Fault> readFaults_;
  std::deque<Fault> waitFaults_;
  std::deque<Fault> kindFaults_;
  int closeError_ = 0;
  std::vector<std::string> calls_;
};

}  // namespace wavfeed::testing
