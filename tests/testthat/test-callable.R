# velkor_loglik_gradient, reached from compiled code through
# R_GetCCallable and the installed header velkor.h.

# C code of a .Call routine that calls it: the log densities, the
# gradient, the return value and the sum of the log densities in order.
caller_source <- c(
  "#include <R.h>",
  "#include <Rinternals.h>",
  "#include <velkor.h>",
  "SEXP call_loglik_gradient(SEXP t, SEXP r, SEXP a, SEXP v, SEXP z,",
  "                          SEXP Ter, SEXP eta, SEXP sz, SEXP st, SEXP s,",
  "                          SEXP threads) {",
  "  velkor_loglik_gradient_fn f = velkor_get_loglik_gradient();",
  "  int n = LENGTH(t);",
  "  SEXP ld = PROTECT(allocVector(REALSXP, n));",
  "  SEXP grad = PROTECT(allocMatrix(REALSXP, n, 7));",
  "  int flag = f(n, REAL(t), INTEGER(r), REAL(a), REAL(v), REAL(z),",
  "               REAL(Ter), REAL(eta), REAL(sz), REAL(st), asReal(s),",
  "               asInteger(threads), REAL(ld), REAL(grad));",
  "  double sum = 0;",
  "  for (int i = 0; i < n; ++i) sum += REAL(ld)[i];",
  "  SEXP out = PROTECT(allocVector(VECSXP, 4));",
  "  SET_VECTOR_ELT(out, 0, ld);",
  "  SET_VECTOR_ELT(out, 1, grad);",
  "  SET_VECTOR_ELT(out, 2, ScalarInteger(flag));",
  "  SET_VECTOR_ELT(out, 3, ScalarReal(sum));",
  "  UNPROTECT(3);",
  "  return out;",
  "}")

# Builds the caller with R CMD SHLIB against the installed header; the
# path of its library, or NULL where there is no compiler.
build_caller <- function(dir) {
  r <- file.path(R.home("bin"), "R")
  cc <- suppressWarnings(system2(r, c("CMD", "config", "CC"), stdout = TRUE,
                                 stderr = FALSE))
  if (length(cc) == 0 || !nzchar(Sys.which(strsplit(cc[1], " ")[[1]][1])))
    return(NULL)
  src <- file.path(dir, "caller.c")
  writeLines(caller_source, src)
  lib <- file.path(dir, paste0("caller", .Platform$dynlib.ext))
  inc <- system.file("include", package = "velkor")
  log <- suppressWarnings(system2(
    r, c("CMD", "SHLIB", "-o", shQuote(lib), shQuote(src)),
    env = paste0("PKG_CPPFLAGS=", shQuote(paste0("-I", inc))),
    stdout = TRUE, stderr = TRUE))
  if (!file.exists(lib)) stop(paste(log, collapse = "\n"))
  lib
}

test_that("compiled code gets ddm_loglik's log densities and gradient bit for bit", {
  dir <- tempfile("caller")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  lib <- build_caller(dir)
  skip_if(is.null(lib), "no C compiler")
  dll <- dyn.load(lib)
  on.exit(dyn.unload(lib), add = TRUE, after = FALSE)
  fn <- getNativeSymbolInfo("call_loglik_gradient", dll)
  # 40 parameter sets of 1 to 30 trials, every variability; one time below
  # the non-decision range (density 0, gradient row NA).
  set.seed(5)
  k <- rep(1:40, sample(c(1, 30), 40, replace = TRUE))
  a <- runif(40, 0.08, 0.16)[k]
  p <- list(a = a, v = runif(40, -0.3, 0.3)[k], z = a * 0.55,
            Ter = runif(40, 0.3, 0.4)[k], eta = runif(40, 0, 0.15)[k],
            sz = a * 0.2, st = runif(40, 0, 0.1)[k])
  t <- p$Ter - p$st / 2 + rexp(length(k), 4)
  t[2] <- 0.1
  r <- sample(1:2, length(k), replace = TRUE)
  call_c <- function(threads = 1L, r. = r, p. = p, s = 0.1)
    .Call(fn, t, r., p.$a, p.$v, p.$z, p.$Ter, p.$eta, p.$sz, p.$st, s,
          threads)
  d <- suppressWarnings(do.call(dddm, c(list(t, r), p, log = TRUE,
                                        gradient = TRUE)))
  ll <- suppressWarnings(do.call(ddm_loglik, c(list(t[-2], r[-2]),
                                               lapply(p, `[`, -2),
                                               gradient = TRUE)))
  for (threads in c(1L, 4L)) {
    out <- call_c(threads)
    expect_identical(out[[1]], as.vector(d))
    expect_identical(out[[2]], unname(attr(d, "gradient")))
    expect_identical(out[[3]], 0L)
    rest <- .Call(fn, t[-2], r[-2], p$a[-2], p$v[-2], p$z[-2], p$Ter[-2],
                  p$eta[-2], p$sz[-2], p$st[-2], 0.1, threads)
    expect_identical(rest[[4]], as.vector(ll))
    expect_identical(rest[[2]], unname(attr(ll, "gradient")))
  }
  # Invalid arguments return -1 and write nothing.
  bad <- list(list(r. = replace(r, 1, 3L)),
              list(p. = replace(p, "z", list(p$a))),
              list(p. = replace(p, "Ter", list(p$st / 4))),
              list(s = 0))
  for (b in bad)
    expect_identical(do.call(call_c, b)[[3]], -1L, label = names(b))
})
