# A private PulseAudio server with only a null sink, for the scripts that start the program: it
# finds a MIDI output there and shows its main window rather than the message that there is none.
# Sourced, not run.

# sound_server_start RUNTIME_FOLDER LOG_FILE
# Makes the folder (its runtime folder and home) and starts the server in the background,
# listening on RUNTIME_FOLDER/native for anyone; its process id is in $! when this returns.
sound_server_start() {
    local rt=$1 log=$2
    mkdir -m 700 "$rt"
    XDG_RUNTIME_DIR=$rt HOME=$rt pulseaudio -n --daemonize=no --exit-idle-time=-1 --disable-shm=yes \
        --use-pid-file=no --load="module-null-sink sink_name=null rate=48000" \
        --load="module-native-protocol-unix auth-anonymous=1 socket=$rt/native" >"$log" 2>&1 &
}

# sound_server_wait RUNTIME_FOLDER
# Waits up to ten seconds for the server's socket; fails if it has not appeared by then.
sound_server_wait() {
    local rt=$1
    for _ in $(seq 100); do
        [ -S "$rt/native" ] && return 0
        sleep 0.1
    done
    return 1
}
