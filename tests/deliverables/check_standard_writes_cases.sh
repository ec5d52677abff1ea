#!/usr/bin/env bash
# check_standard_writes_cases.sh SOURCE_DIR: the check of the library's standard writes, run
# on a tree of one file a case, fails naming the file and line of each way of writing to
# standard output or error, and passes what only looks like one.
set -euo pipefail
source_dir=$1
copy=$(mktemp -d)
trap 'rm -rf "$copy"' EXIT
mkdir -p "$copy/scripts" "$copy/Framework/Base/Files"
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
# The writer itself writes the descriptors.
rm "$copy/Framework/Case.cpp"
printf 'void f()\n{\n    std::fflush(stdout);\n}\n' >"$copy/Framework/Base/Files/StandardStreams.cpp"
if ! output=$("$copy/scripts/check-standard-writes" 2>&1); then
    echo "the check failed on the writer's own file:" >&2
    echo "$output" >&2
    status=1
fi
exit $status
