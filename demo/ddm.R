# The joint distribution function P(T <= t, response) of the diffusion
# model at both boundaries, for a few parameter sets (s = 0.1).
lib <- Sys.getenv("VELKOR_LIB")
if (nzchar(lib)) .libPaths(c(normalizePath(lib), .libPaths()))
library(velkor)

cdf_at <- function(t, x, par) {
  .C("cdfdifn", as.double(t), length(t), as.double(x), as.double(par),
     out = double(length(t)), NAOK = TRUE, PACKAGE = "velkor")$out
}

sets <- list(
  "fast, accurate" = c(a = 0.12, Ter = 0.30, eta = 0.10, z = 0.06, sz = 0.04,
                       st = 0.10, v = 0.25),
  "slow, wide start" = c(a = 0.16, Ter = 0.45, eta = 0.15, z = 0.07,
                         sz = 0.06, st = 0.20, v = 0.10),
  "biased to lower" = c(a = 0.10, Ter = 0.35, eta = 0.05, z = 0.035,
                        sz = 0.02, st = 0.08, v = -0.05))
t <- c(0.3, 0.35, 0.4, 0.5, 0.6, 0.8, 1.0, 1.5, 2.0)

for (name in names(sets)) {
  par <- sets[[name]]
  cat(sprintf("\n%s: %s\n", name,
              paste(names(par), par, sep = " = ", collapse = ", ")))
  tab <- data.frame(t = t, lower = sprintf("%.6f", cdf_at(t, 0, par)),
                    upper = sprintf("%.6f", cdf_at(t, 1, par)))
  print(tab, row.names = FALSE)
  far <- par[["Ter"]] + 100
  cat(sprintf("boundary probabilities: lower %.6f, upper %.6f, sum %.12f\n",
              cdf_at(far, 0, par), cdf_at(far, 1, par),
              cdf_at(far, 0, par) + cdf_at(far, 1, par)))
}
