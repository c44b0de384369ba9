#pragma once

namespace wavfeed::player {

// The number a run-time error report shows after "pgm-ctr:": one per place in the Player that
// calls a service which can fail, growing in the order of the Player's steps.
enum class CallSite : int {
  QUERY_DRIVER_STATUS = 10,
  READ_FIRST_STATUS_BYTE = 11,
  OPEN_SAMPLE_FILE = 20,
  QUERY_DRIVER_BUFFERS = 30,
  READ_HEADER = 40,
  WALK_CHUNKS = 45,
  TAKE_RATE_FIELD = 50,
  CONVERT_RATE = 51,
  TAKE_CHANNELS_FIELD = 52,
  CONVERT_CHANNELS = 53,
  TAKE_BITS_FIELD = 54,
  CONVERT_BITS = 55,
  TAKE_RATE_HIGH_FIELD = 56,
  CONVERT_RATE_HIGH = 57,
  READ_FIRST_CHUNK = 60,
  FILL_BUFFER_1 = 61,
  READ_SECOND_CHUNK = 62,
  FILL_BUFFER_2 = 63,
  START_DRIVER = 64,
  READ_AHEAD = 65,
  TEST_END_OF_FILE = 70,
  READ_STATUS_BYTE = 71,
  REFILL_BUFFER = 72,
  READ_NEXT_CHUNK = 73,
  START_FINAL_WAIT = 80,
  STOP_DRIVER = 81,
};

}  // namespace wavfeed::player
