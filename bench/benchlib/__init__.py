"""What the benchmark scripts share, so that each script only describes its measurement.

- failures: how a benchmark fails (one line naming the run), and the scripts' entry point
- settings: the scripts' settings from the environment, checked
- tools: the program under test, the other tools and their packages
- files: a work folder and the sample files played
- runs: measured runs of one program (CPU, peak memory, context switches, wall time), checked
- reports: wavfeed's JSON report of a run, read by field name and checked
- servers: a private PulseAudio server, a private PipeWire server with its pulse socket, and
  the CPU time of running processes
- streams: the moment a player's stream appears on a server, for the start-up figure
- load: every core kept busy
- tables: medians and spreads, tables, goals and their verdicts
- results: the figures of a script as JSON for run-all, and the machine they were measured on
"""
