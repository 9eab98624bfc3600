#pragma once

/** Registers the engine, stage, display and preparation benchmarks with Google Benchmark. */
void registerEngineBenchmarks();
