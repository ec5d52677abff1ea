#!/usr/bin/env bash
# check_standard_writes_cases.sh SOURCE_DIR: the check of the library's standard writes, run
# on a tree of one file a case, fails naming the file and line of each way of writing to
# standard output or error, in Framework/ and in Support/, and passes what only looks like
# one; a writer function it exempts is passed, the rest of its file is not.
set -euo pipefail
source_dir=$1
copy=$(mktemp -d)
trap 'rm -rf "$copy"' EXIT
mkdir -p "$copy/scripts" "$copy/Framework/Base/Files" "$copy/Support/vantorctmodel"
cp "$source_dir/scripts/check-standard-writes" "$copy/scripts/"
# "offends" or "passes", then the code (\n: a line break), written at line 4 of a file.
cases=(
    'offends|std::printf("x\n");'
    'offends|printf("x");'
    'offends|std::vprintf(format, arguments);'
    'offends|std::puts("x");'
    'offends|std::putchar(c);'
    'offends|std::perror("x");'
    'offends|std::fprintf(stderr, "x");'
    'offends|fprintf(\n        stdout, "x");'
    'offends|std::fputs("x", stdout);'
    'offends|std::fputc(c, stderr);'
    'offends|std::fwrite(bytes, 1, size, stderr);'
    'offends|std::vfprintf(stderr, format, arguments);'
    'offends|std::fflush(stdout);'
    'offends|std::cout << "x";'
    'offends|std::cerr.write("x", 1);'
    'offends|std::clog << 1 << std::endl;'
    'offends|print(std::cout);'
    'offends|report(stderr, "x");'
    'offends|FILE* stream = stdout;'
    'offends|::write(STDERR_FILENO, "x", 1);'
    'offends|write(1, "x", 1);'
    'offends|::writev(STDERR_FILENO, parts, 2);'
    'offends|writev(1, parts, 2);'
    'offends|dprintf(2, "%d", 1);'
    'offends|::send(STDOUT_FILENO, "x", 1, 0);'
    'offends|pwrite(1, "x", 1, 0);'
    'offends|syscall(SYS_write, 2, "x", 1);'
    'offends|::syscall(__NR_write, STDOUT_FILENO, "x", 1);'
    'offends|FILE* out = fdopen(1, "w");'
    'offends|std::ofstream("/dev/stdout") << "x";'
    'offends|std::ofstream out("/dev/stderr");'
    'offends|out.open("/dev/stdout", std::ios::app);'
    'offends|FILE* out = std::fopen("/proc/self/fd/2", "w");'
    'passes|std::snprintf(buffer, sizeof buffer, "%d", 1);'
    'passes|std::fprintf(file, "x");'
    'passes|std::fflush(file);'
    'passes|out << "x" << std::endl;'
    'passes|// std::cout << "x"; printf("x");'
    'passes|/* std::fputs("x", stderr);\n   puts("x"); */'
    'passes|const char* help = "printf(stdout) to stdout, std::cerr";'
    'passes|text.printf("%d", 1);'
    'passes|helper->vprintf(format, arguments);'
    'passes|const char* printf(const char* format, ...);'
    'passes|const bool tty = buffer == std::cout.rdbuf();'
    'passes|core->write(1, 4, 2);'
    'passes|fab::printMessage(STDOUT_FILENO, "x\n");'
    'passes|::writev(fd, parts, 2);'
    'passes|syscall(SYS_write, fd, "x", 1);'
    'passes|socket->send(1, "x", 1, 0);'
    'passes|FILE* out = fdopen(fd, "w");'
    'passes|std::ofstream out("/dev/stdout.log");'
    'passes|const bool standard = name == "/dev/stdout";'
)
status=0
for entry in "${cases[@]}"; do
    expected=${entry%%|*}
    code=${entry#*|}
    printf 'namespace {\nvoid f()\n{\n    %b\n}\n}\n' "$code" >"$copy/Framework/Case.cpp"
    if output=$("$copy/scripts/check-standard-writes" 2>&1); then
        if [ "$expected" = offends ]; then
            echo "the check passed: $code" >&2
            status=1
        fi
    elif [ "$expected" = passes ]; then
        echo "the check failed on: $code" >&2
        echo "$output" >&2
        status=1
    elif ! grep -q '^Framework/Case.cpp:4: ' <<<"$output"; then
        echo "the check does not name Framework/Case.cpp:4 for: $code" >&2
        echo "$output" >&2
        status=1
    fi
done
rm "$copy/Framework/Case.cpp"
# The stand-ins of Support/ are searched too.
printf 'void f()\n{\n    std::fputs("x", stderr);\n}\n' >"$copy/Support/Case.cpp"
if output=$("$copy/scripts/check-standard-writes" 2>&1) || ! grep -q '^Support/Case.cpp:3: ' <<<"$output"; then
    echo "the check does not name Support/Case.cpp:3:" >&2
    echo "$output" >&2
    status=1
fi
rm "$copy/Support/Case.cpp"
# The writer functions are passed by name, declared and called as well as defined, an
# overload told apart by its parameters; the rest of their files is searched: the check
# names one line of each file only.
cat >"$copy/Support/vantorctmodel/ctasm.cpp" <<'EOF'
int main(int argc, char** argv);

int main(int argc, char** argv)
{
    std::fprintf(stderr, "usage: %s\n", argv[0]);
    return argc;
}

void other()
{
    std::fputs("x", stderr);
}
EOF
cat >"$copy/Framework/Base/Files/CheckedFile.cpp" <<'EOF'
CheckedFile::CheckedFile(int standard, std::string name)
    : stream_(standard == STDERR_FILENO ? stderr : stdout), name_{std::move(name)}
{
    if (!stream_)
        std::fflush(stdout);
}

CheckedFile::CheckedFile(FILE* stream, std::string name, Adopted) : stream_(stream), name_(std::move(name)) {}

CheckedFile::CheckedFile(std::string name)
{
    stream_ = stdout;
}
EOF
output=$("$copy/scripts/check-standard-writes" 2>/dev/null) || true
expected='Framework/Base/Files/CheckedFile.cpp:12: stream_ = stdout;
Support/vantorctmodel/ctasm.cpp:11: std::fputs("x", stderr);'
if [ "$(sort <<<"$output")" != "$expected" ]; then
    echo "the check of the writer functions' files says:" >&2
    echo "$output" >&2
    echo "where it should say:" >&2
    echo "$expected" >&2
    status=1
fi
exit $status
