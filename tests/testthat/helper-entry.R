# Direct .C calls of the entry points, as the package's R code makes them.

cdf1 <- function(t, x, par) {
  .C("cdfdif", as.double(t), as.double(x), as.double(par), out = double(1),
     NAOK = TRUE, PACKAGE = "velkor")$out
}

# cdfdif at each time, one call per time.
cdf_each <- function(t, x, par) vapply(t, cdf1, 0, x = x, par = par)

cdfn <- function(t, x, par, n = length(t), out = double(max(n, 0))) {
  .C("cdfdifn", as.double(t), as.integer(n), as.double(x), as.double(par),
     out = as.double(out), NAOK = TRUE, PACKAGE = "velkor")$out
}

# Parameter vector in the entry points' order.
pars <- function(a, Ter, eta, z, sz, st, v) c(a, Ter, eta, z, sz, st, v)

# The parameter set of the published tables.
p_ref <- pars(a = 0.12, Ter = 0.30, eta = 0.10, z = 0.06, sz = 0.04,
              st = 0.10, v = 0.25)

lib_path <- function(name) {
  system.file("libs", paste0(name, .Platform$dynlib.ext), package = "velkor")
}

# Names of the dynamic symbols a shared library defines.
exported <- function(lib) {
  out <- system2("nm", c("-D", "--defined-only", shQuote(lib)), stdout = TRUE)
  sort(sub(".* ", "", out[grepl(" [A-Za-z] ", out)]))
}
