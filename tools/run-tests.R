# Runs the testthat suite against the package installed in the library
# given by VELKOR_LIB (default build/lib) and ends with "N passed, N failed"
# counted over test_that blocks.
lib <- Sys.getenv("VELKOR_LIB", "build/lib")
.libPaths(c(normalizePath(lib), .libPaths()))
suppressPackageStartupMessages({
  library(testthat)
  library(velkor)
})
# Paths for the tests, which run from tests/testthat.
replay <- Sys.getenv("VELKOR_X86_32")
if (nzchar(replay)) Sys.setenv(VELKOR_X86_32 = normalizePath(replay))
options(testthat.summary.max_reports = 1000)
filter <- Sys.getenv("VELKOR_TEST_FILTER", "")
res <- test_dir("tests/testthat", reporter = SummaryReporter$new(show_praise = FALSE),
                filter = if (nzchar(filter)) filter else NULL,
                stop_on_failure = FALSE, stop_on_warning = FALSE)
df <- as.data.frame(res)
bad <- df$failed > 0 | df$error
cat(sprintf("%d passed, %d failed\n", sum(!bad), sum(bad)))
quit(status = if (any(bad)) 1 else 0)
