"""A test audio server of a test's own, through scripts/testaudio.sh."""
import subprocess
import sys


def server(script, env, command):
    """Runs testaudio.sh's command (start or stop) with env; start gives the
    export lines it printed as a dict, to add to the clients' environment."""
    result = subprocess.run([script, command], env=env, capture_output=True, text=True, timeout=60)
    if command == "start" and result.returncode != 0:
        sys.exit("the test server did not start: " + result.stderr)
    lines = {}
    for line in result.stdout.splitlines():
        if line.startswith("export ") and "=" in line:
            name, value = line[len("export "):].split("=", 1)
            lines[name] = value
    return lines
