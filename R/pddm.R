# The distribution function of the series needs a start range and a
# non-decision range of positive width; widths of 0 are evaluated as these
# (changing values by about 1e-11).
sz_zero <- function(a) a * 1e-6
st_zero <- function(Ter) 1e-6 * max(1, Ter)

# Parameter vector of the entry points, in their order, from parameters
# that check_model has passed; widths of 0 replaced as above.
cdf_par <- function(p) {
  if (p$sz == 0) p$sz <- sz_zero(p$a)
  if (p$st == 0) p$st <- st_zero(p$Ter)
  c(p$a, p$Ter, p$eta, p$z, p$sz, p$st, p$v)
}

# cdfdifn at the times t (doubles) for one boundary selector x.
cdf_at <- function(t, x, par) {
  .C("cdfdifn", t, length(t), as.double(x), par, out = double(length(t)),
     NAOK = TRUE, PACKAGE = "velkor")$out
}

# Joint distribution function P(T <= t, response); t = Inf gives the
# boundary probability.
pddm <- function(t, response = "upper", a, v, z = a / 2, Ter, eta = 0,
                 sz = 0, st = 0) {
  if (!is.numeric(t))
    stop("'t' must be numeric.", call. = FALSE)
  par <- cdf_par(check_model(a, v, z, Ter, eta, sz, st))
  x <- response_selector(response)

  n <- max(length(t), length(x))
  if (length(t) == 0L) return(numeric(0))
  tt <- rep_len(as.double(t), n)
  xx <- rep_len(x, n)
  out <- numeric(n)
  for (sel in unique(xx)) {
    i <- which(xx == sel)
    out[i] <- cdf_at(tt[i], sel, par)
  }
  out[is.na(tt)] <- NA_real_
  if (length(t) == n) attributes(out) <- attributes(t)
  out
}
