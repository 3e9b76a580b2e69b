# Fits of many participants (fit_ddm(by = )): a fit per group, in
# parallel on the user's future plan, their table and methods.

# The fits of the groups of data by column by, args those of fit_ddm_one.
fit_ddm_by <- function(data, by, args, cl) {
  # A participant without trials in some condition simply lacks it.
  groups <- lapply(split(data, data[[by]], drop = TRUE), droplevels)
  fits <- future.apply::future_lapply(groups, function(d)
    do.call(fit_ddm_one, c(list(d), args)), future.seed = NULL)
  # One row per group; groups whose conditions have other levels have
  # other coefficients, NA where a group lacks one.
  coefs <- unique(unlist(lapply(fits, function(f) names(coef(f)))))
  est <- do.call(rbind, lapply(names(fits), function(g) {
    f <- fits[[g]]
    cf <- stats::setNames(coef(f)[coefs], coefs)
    data.frame(group = g, t(cf), logLik = f$loglik,
               converged = f$converged, nobs = f$nobs,
               check.names = FALSE)
  }))
  names(est)[1] <- by
  rownames(est) <- NULL
  structure(list(fits = fits, estimates = est, by = by, call = cl),
            class = "ddm_fits")
}

print.ddm_fits <- function(x, ...) {
  cat("Diffusion model fits by '", x$by, "': ", length(x$fits), " groups\n\n",
      sep = "")
  print(x$estimates, ...)
  if (!all(x$estimates$converged))
    cat("\nWARNING: not converged for", sum(!x$estimates$converged), "groups\n")
  invisible(x)
}

coef.ddm_fits <- function(object, ...) object$estimates
