#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <malloc.h>
#include <sys/resource.h>
#include <time.h>

/*  What both benchmark programs share: timing, medians, the table they print
    and the process figures they read from Linux. */

namespace knobcellar::bench
{

/** Median, smallest and largest of a set of samples. */
struct Figures
{
    double median = 0, min = 0, max = 0;
};

inline Figures summarise (std::vector<double> samples)
{
    if (samples.empty())
        return {};

    std::sort (samples.begin(), samples.end());
    const auto n = samples.size();
    const auto median = n % 2 == 1 ? samples[n / 2] : 0.5 * (samples[n / 2 - 1] + samples[n / 2]);
    return { median, samples.front(), samples.back() };
}

inline double secondsSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

/** CPU seconds (user and system) that the calling thread has used so far. */
inline double threadCpuSeconds()
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (double) now.tv_sec + 1e-9 * (double) now.tv_nsec;
}

/** The CPU seconds that `work` takes on this thread: the time the work itself
    costs, which other processes on a busy machine do not stretch as they do
    the wall-clock time. */
inline double timeOnce (const std::function<void()>& work)
{
    const auto start = threadCpuSeconds();
    work();
    return threadCpuSeconds() - start;
}

/** Runs every variant once per round, `rounds` times, starting each round at
    the next variant so that none always runs first; returns each variant's
    samples. `measure (v)` returns one sample of variant v. */
inline std::vector<std::vector<double>> interleave (size_t numVariants, int rounds,
                                                    const std::function<double (size_t)>& measure)
{
    std::vector<std::vector<double>> samples (numVariants);

    for (int round = 0; round < rounds; ++round)
        for (size_t i = 0; i < numVariants; ++i)
        {
            const auto v = (i + (size_t) round) % numVariants;
            samples[v].push_back (measure (v));
        }

    return samples;
}

/** One table row: a measure's median, min and max in `unit`, samples scaled by `scale`. */
inline void printRow (const std::string& label, const Figures& f, double scale, const char* unit)
{
    std::printf ("  %-70s %10.3f %10.3f %10.3f  %s\n", label.c_str(), f.median * scale, f.min * scale, f.max * scale, unit);
    std::fflush (stdout);
}

inline void printHeading (const std::string& title)
{
    std::printf ("\n%s\n  %-70s %10s %10s %10s\n", title.c_str(), "", "median", "min", "max");
    std::fflush (stdout);
}

inline void printRatio (const std::string& label, double ratio)
{
    std::printf ("  ratio %-64s %10.3f\n", label.c_str(), ratio);
    std::fflush (stdout);
}

inline void printTarget (const std::string& name, double ratio, double goal)
{
    std::printf ("target %s: %.3f (goal <= %.2f)\n", name.c_str(), ratio, goal);
    std::fflush (stdout);
}

/** A field of /proc/self/status in bytes (VmRSS, VmHWM), or -1. */
inline double procStatusBytes (const std::string& field)
{
    std::ifstream status ("/proc/self/status");
    std::string line;

    while (std::getline (status, line))
        if (line.compare (0, field.size() + 1, field + ":") == 0)
            return 1024.0 * std::stod (line.substr (field.size() + 1));

    return -1;
}

/** Gives freed memory back to the system and resets the peak resident size,
    so that VmHWM afterwards is the peak of what follows. */
inline bool startPeakMeasurement()
{
    malloc_trim (0);
    std::ofstream clearRefs ("/proc/self/clear_refs");
    clearRefs << "5";
    clearRefs.close();
    return ! clearRefs.fail();
}

/** CPU seconds (user and system) that this process has used so far. */
inline double processCpuSeconds()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return (double) usage.ru_utime.tv_sec + 1e-6 * (double) usage.ru_utime.tv_usec
         + (double) usage.ru_stime.tv_sec + 1e-6 * (double) usage.ru_stime.tv_usec;
}

} // namespace knobcellar::bench
