# Sourced by the fixture scripts that make DASH presentations: ffmpeg
# without chatter, and ffprobe's packet tables that the tests compare with.

ff() { ffmpeg -hide_banner -loglevel error -nostdin -y "$@"; }

packets() {  # FILE -> ffprobe's packet table on stdout
    ffprobe -v error -show_entries packet=codec_type,stream_index,pts,pts_time,dts_time,size,flags,data_hash \
        -show_data_hash MD5 -of json "$1"
}

# $1 table folder, $2 representation id, then the files in playing order.
table_of_files() {
    local dir=$1 rep=$2
    shift 2
    mkdir -p "$dir"
    cat "$@" > "$dir/$rep.joined"
    packets "$dir/$rep.joined" > "$dir/$rep.packets.json"
    rm -f "$dir/$rep.joined"
}
