# Sourced by the build scripts: the compiler cache lives in the user's cache folder and is keyed on paths
# relative to the checkout, so a fresh clone elsewhere on the same machine (CI) reuses what an earlier
# build compiled.
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export CCACHE_DIR=${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/ccache}
export CCACHE_BASEDIR=$top
export CCACHE_NOHASHDIR=1
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
# Every compile that uses a precompiled header (~200 MB) has it hashed; the inode cache keeps each file's
# hash for as long as the file is unchanged, so a build hashes each header once (a cache hit costs about a
# ninth of what it did).
export CCACHE_INODECACHE=true
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-20G}
