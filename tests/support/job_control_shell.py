#!/usr/bin/env python3
# The job-control shell of the tests' panes: job_control_shell.py STATE_FOLDER PROGRAM ARGUMENTS...,
# every argument hex-encoded so that any bytes pass. It waits for STATE_FOLDER/go, records the
# terminal in "before", runs the program in the foreground in a process group of its own as a
# shell does, records "stopped-N" at its N-th stop and continues it (as fg does) once
# "continue-N" exists, and records "end" when it is over. A record is the settings, the
# non-blocking flag (1 or 0), and for a stop or the end the monotonic time in nanoseconds when
# the shell saw it and how the program ended.
import fcntl, os, resource, signal, subprocess, sys, time
state, arguments = sys.argv[1], [bytes.fromhex(a) for a in sys.argv[2:]]
def put(name, text):
    path = os.path.join(state, name)
    with open(path + '.part', 'w') as f:
        f.write(text)
    os.rename(path + '.part', path)
def terminal():
    try:
        settings = subprocess.run(['stty', '-g'], stdin=0, capture_output=True).stdout.decode().strip()
    except OSError:
        settings = ''
    try:
        nonblocking = 1 if fcntl.fcntl(0, fcntl.F_GETFL) & os.O_NONBLOCK else 0
    except OSError:
        nonblocking = -1
    return f'{settings}\n{nonblocking}\n'
def take_terminal(group):
    try:
        os.tcsetpgrp(0, group)
    except OSError:
        pass
for number in (signal.SIGTTOU, signal.SIGTTIN, signal.SIGHUP, signal.SIGINT, signal.SIGQUIT, signal.SIGTSTP):
    signal.signal(number, signal.SIG_IGN)
own = os.getpgrp()
while not os.path.exists(os.path.join(state, 'go')):
    time.sleep(0.01)
put('before', terminal())
child = os.fork()
if child == 0:
    os.setpgid(0, 0)
    take_terminal(os.getpid())
    for number in range(1, signal.NSIG):
        try:
            signal.signal(number, signal.SIG_DFL)
        except (OSError, ValueError):
            pass
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
    errors = os.open(os.path.join(state, 'stderr'), os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    os.dup2(errors, 2)
    os.close(errors)
    try:
        os.execv(arguments[0], arguments)
    finally:
        os._exit(127)
try:
    os.setpgid(child, child)
except OSError:
    pass
take_terminal(child)
put('pid', f'{child}\n')
stops = 0
while True:
    _, status = os.waitpid(child, os.WUNTRACED)
    at = time.monotonic_ns()
    if not os.WIFSTOPPED(status):
        break
    take_terminal(own)
    stops += 1
    put(f'stopped-{stops}', terminal() + f'{at}\n')
    while not os.path.exists(os.path.join(state, f'continue-{stops}')):
        time.sleep(0.01)
    take_terminal(child)
    os.killpg(child, signal.SIGCONT)
take_terminal(own)
end = f'signal {os.WTERMSIG(status)}' if os.WIFSIGNALED(status) else f'exit {os.WEXITSTATUS(status)}'
put('end', terminal() + f'{at}\n{end}\n')
