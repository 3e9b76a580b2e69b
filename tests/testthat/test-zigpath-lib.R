# The standalone simulator library zigpath.so.

test_that("zigpath.so exports exactly the two simulators", {
  skip_if(Sys.which("nm") == "", "nm not available")
  expect_identical(exported(lib_path("zigpath")), c("zigpath", "zigpath2"))
})

test_that("zigpath.so loads alone in a fresh R and has no cdfdif", {
  script <- sprintf(paste(
    "d <- dyn.load('%s')",
    "stopifnot(!is.loaded('cdfdif', PACKAGE = 'zigpath'))",
    "set.seed(1)",
    "r <- .C('zigpath', 0.2, 0.1, 0.05, 1, 0, 0, 0.3, 0, 5L, status = 1L,",
    "        u = double(5), l = double(5), PACKAGE = 'zigpath')",
    "cat(r$status, sum(r$u != -1) + sum(r$l != -1))", sep = "\n"),
    lib_path("zigpath"))
  out <- system2(file.path(R.home("bin"), "Rscript"), c("-e", shQuote(script)),
                 stdout = TRUE, stderr = TRUE)
  expect_identical(out, "0 5")
})

test_that("zigpath.so gives velkor's status and samples", {
  dll <- dyn.load(lib_path("zigpath"))
  on.exit(dyn.unload(dll[["path"]]))
  expect_error(getNativeSymbolInfo("cdfdif", "zigpath"))
  cases <- list(
    list(v = 0.25, a = 0.12, z = 0.06, s = 0.1, Ter = 0.3, n = 20),
    list(v = -1, a = 0.1, z = 0.03, s = 1, Ter = 0.2, n = 200),
    list(v = 1, a = -0.1, z = 0.03, s = 1, Ter = 0.2, n = 10),
    list(v = 1, a = 0.1, z = NaN, s = 1, Ter = 0.2, n = 10))
  for (cs in cases) {
    for (seed in c(8, 99)) {
      lib <- from_seed(seed, function() do.call(zig, c(cs, PACKAGE = "zigpath")))
      ref <- from_seed(seed, function() do.call(zig, c(cs, PACKAGE = "velkor")))
      expect_identical(lib, ref)
      cs2 <- c(cs, eta2 = 0.02, sz = 0.02, st = 0.1, dt = 1e-4)
      cs2$a <- abs(cs2$a)
      lib <- from_seed(seed, function() do.call(zig2, c(cs2, PACKAGE = "zigpath")))
      ref <- from_seed(seed, function() do.call(zig2, c(cs2, PACKAGE = "velkor")))
      expect_identical(lib, ref)
    }
  }
})
